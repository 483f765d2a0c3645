-- The Playground escort station's man (PgEscort). A thread of his own waits until the hero
-- comes within 2.5 m of the station's marker (242, 0, 106.5) (script points have Z up: (242, -106.5, 0)), then
-- sets him escorting the hero (PgEscortEscort): he keeps to the post of the hero's escort formation,
-- 2 m behind him.
PgEscortScript = {}

function PgEscortScript:Init()
  local escort = self.entity
  escort:CreateThread(nil, function()
    local hero = DebugGetEntity("Hero")
    local d = hero and hero:DistanceTo(242, -106.5, 0)
    while not d or d > 2.5 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
      d = hero and hero:DistanceTo(242, -106.5, 0)
    end
    escort:SetBehavior(self.Escort)
  end)
  return true
end
