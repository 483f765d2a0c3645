-- The Playground's patroller (PgPatroller). A thread of his own waits until the hero
-- comes within 6 m of the patrol station's marker (250, 0, 222.5; script points have Z up), then sends
-- him on his patrol (PgPatrollerPatrol) along PgPatrolPath, back and forth.
PgPatrollerScript = {}

function PgPatrollerScript:Init()
  local patroller = self.entity
  patroller:CreateThread(nil, function()
    local hero = DebugGetEntity("Hero")
    local d = hero and hero:DistanceTo(250, -222.5, 0)
    while not d or d > 6 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
      d = hero and hero:DistanceTo(250, -222.5, 0)
    end
    patroller:SetBehavior(self.Patrol)
  end)
  return true
end
