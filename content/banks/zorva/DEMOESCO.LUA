-- The Escort's script class: the hero's escort in the NPC lane. A thread of his own waits until the hero
-- comes within 2.5 m of the Escort's meeting point (118, 0, 4) (script points have Z up: (118, -4, 0)), then
-- sets the Escort escorting the hero (EscortEscort): he keeps to the post of the hero's escort formation,
-- 2 m behind him.
EscortScript = {}

function EscortScript:Init()
  local escort = self.entity
  escort:CreateThread(nil, function()
    local hero = DebugGetEntity("Hero")
    local d = hero and hero:DistanceTo(118, -4, 0)
    while not d or d > 2.5 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
      d = hero and hero:DistanceTo(118, -4, 0)
    end
    escort:SetBehavior(self.Escort)
  end)
  return true
end
