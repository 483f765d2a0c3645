-- The Courier's script class: the NPC lane's walker. A thread of his own waits until the hero comes within
-- 15 m of the lane's start NbStart (script points have Z up: (100, -2, 0)), says the lane is awake and sends
-- the Courier on his goto (CourierGoto), which walks him to CourierEnd, turns him to its front and hands him
-- back to his guard.
CourierScript = {}

function CourierScript:Init()
  local courier = self.entity
  courier:CreateThread(nil, function()
    local hero = DebugGetEntity("Hero")
    while not hero or hero:DistanceTo(100, -2, 0) > 15 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
    end
    DebugPrint("NPC lane: awake")
    courier:SetBehavior(self.Goto)
  end)
  return true
end
