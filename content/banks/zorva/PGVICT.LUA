-- The Playground's dying walker: waits until the hero comes within 6 m of the die station's marker (241.5, 0,
-- 199); script points have Z up: (241.5, -199, 0)), then sends him on his goto into the station's death zone,
-- where its fire kills him and his die behaviour plays his fall and leaves his body there.
PgVictimScript = {}

function PgVictimScript:Init()
  local victim = self.entity
  victim:CreateThread(nil, function()
    -- The hero's distance is nil once he is gone (the bank unloading): the thread then waits on
    -- until it ends with its entity.
    local hero = DebugGetEntity("Hero")
    local d = hero and hero:DistanceTo(241.5, -199, 0)
    while not d or d > 6 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
      d = hero and hero:DistanceTo(241.5, -199, 0)
    end
    victim:SetBehavior(self.Goto)
  end)
  return true
end
