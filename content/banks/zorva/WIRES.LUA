-- The props area's wiring panel (PropWires, 1.2 m up facing south at x 240): its right pair, the first cable
-- of each hand, swings the vault door (PropVaultDoor) open as the vault keypad's right code does. The handler
-- answers false, so that the panel's other listeners hear the message too.
PropWiresScript = {}

function PropWiresScript:OnMsgCustom(sender, msg)
  if msg:GetId() ~= "WiresUserRightCombination" then return false end
  local door = DebugGetEntity("PropVaultDoor")
  DebugPrint("Wires: the right pair opens the vault door")
  if door then
    door:DoorSetLocked(false)
    door:DoorOpenTo(1.0, 1.5)
  end
  return false
end
