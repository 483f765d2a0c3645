-- The Victim's script class: the NPC lane's dying walker. A thread of his own waits until the hero comes
-- within 15 m of the lane's start NbStart (script points have Z up: (100, -2, 0)), then sends the Victim on
-- his goto (VictimGoto) into the death zone NbDeathZone, where the zone's fire kills him and his die
-- behaviour (VictimDeath) plays his fall and leaves his body there.
VictimScript = {}

function VictimScript:Init()
  local victim = self.entity
  victim:CreateThread(nil, function()
    -- The hero's distance is nil once he is gone (the bank unloading): the thread then waits on
    -- until it ends with its entity.
    local hero = DebugGetEntity("Hero")
    local d = hero and hero:DistanceTo(100, -2, 0)
    while not d or d > 15 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
      d = hero and hero:DistanceTo(100, -2, 0)
    end
    victim:SetBehavior(self.Goto)
  end)
  return true
end
