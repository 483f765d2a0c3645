-- The Patroller's script class: the NPC lane's patrolling guard. A thread of his own waits until the hero
-- comes within 15 m of the lane's start NbStart (script points have Z up: (100, -2, 0)), then sends the
-- Patroller on his patrol (PatrollerPatrol) along NbPatrolPath, back and forth.
PatrollerScript = {}

function PatrollerScript:Init()
  local patroller = self.entity
  patroller:CreateThread(nil, function()
    local hero = DebugGetEntity("Hero")
    local d = hero and hero:DistanceTo(100, -2, 0)
    while not d or d > 15 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
      d = hero and hero:DistanceTo(100, -2, 0)
    end
    patroller:SetBehavior(self.Patrol)
  end)
  return true
end
