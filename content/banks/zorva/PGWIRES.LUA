-- The Playground's wiring panel (PgWires, a copy of the props area's panel, on the line of the keypad
-- PgKeypad's door, east of it): its right pair, the first cable of each hand, unlocks that door
-- (PgVaultDoor) and swings it open over 1.5 s, as the keypad's right code does. The handler answers
-- false, so that the panel's other listeners hear the message too.
PgWiresScript = {}

function PgWiresScript:OnMsgCustom(sender, msg)
  if msg:GetId() ~= "WiresUserRightCombination" then return false end
  local door = DebugGetEntity("PgVaultDoor")
  DebugPrint("Playground: the right pair opens the keypad's door")
  if door then
    door:DoorSetLocked(false)
    door:DoorOpenTo(1.0, 1.5)
  end
  return false
end
