-- The Ranger's script class: the NPC lane's wanderer. A thread of his own waits until the hero comes within
-- 15 m of the lane's start NbStart (script points have Z up: (100, -2, 0)), then sends the Ranger wandering
-- (RangerWander) inside NbRangeZone.
RangerScript = {}

function RangerScript:Init()
  local ranger = self.entity
  ranger:CreateThread(nil, function()
    local hero = DebugGetEntity("Hero")
    local d = hero and hero:DistanceTo(100, -2, 0)
    while not d or d > 15 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
      d = hero and hero:DistanceTo(100, -2, 0)
    end
    ranger:SetBehavior(self.Wander)
  end)
  return true
end
