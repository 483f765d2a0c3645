-- The vault's keypad (PropKeypad, 1.3 m up facing south at x 232): the right code unlocks
-- the vault door beyond it (PropVaultDoor) and swings it open over 1.5 s. The handlers answer false, so
-- that the keypad logs each result itself.
PropKeypadScript = {}

function PropKeypadScript:OnMsgDigicodeSuccess(sender, msg)
  local door = DebugGetEntity("PropVaultDoor")
  DebugPrint("Vault: the right code opens the door")
  if door then
    door:DoorSetLocked(false)
    door:DoorOpenTo(1.0, 1.5)
  end
  return false
end
