-- The Playground's keypad (PgKeypad, a copy of the vault's keypad, at x 180 on the south face of its door's
-- line): the right code 2 5 8 0 unlocks the door beside it (PgVaultDoor) and swings it open over 1.5 s. The
-- handler answers false, so that the keypad logs the result itself.
PgKeypadScript = {}

function PgKeypadScript:OnMsgDigicodeSuccess(sender, msg)
  local door = DebugGetEntity("PgVaultDoor")
  DebugPrint("Playground: the right code opens the keypad's door")
  if door then
    door:DoorSetLocked(false)
    door:DoorOpenTo(1.0, 1.5)
  end
  return false
end
