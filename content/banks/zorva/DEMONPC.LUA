-- The Courier's script class: the NPC lane's walker. A thread of his own waits until the hero comes within
-- 15 m of the lane's start NbStart (script points have Z up: (100, -2, 0)), says the lane is awake and sends
-- the Courier on his goto (CourierGoto), which walks him to CourierEnd, turns him to its front and hands him
-- back to his guard.
CourierScript = {}

function CourierScript:Init()
  local courier = self.entity
  courier:CreateThread(nil, function()
    -- The hero's distance is nil once he is gone (the bank unloading): the thread then waits on
    -- until it ends with its entity.
    local hero = DebugGetEntity("Hero")
    local d = hero and hero:DistanceTo(100, -2, 0)
    while not d or d > 15 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
      d = hero and hero:DistanceTo(100, -2, 0)
    end
    DebugPrint("NPC lane: awake")
    courier:SetBehavior(self.Goto)
  end)
  return true
end
