-- The Guide's script class: the NPC lane's guide. A thread of his own waits until the hero steps up to him
-- (within 3 m), then sends the Guide leading the hero (GuideLead) along NbGuidePath.
GuideScript = {}

function GuideScript:Init()
  local guide = self.entity
  guide:CreateThread(nil, function()
    local hero = DebugGetEntity("Hero")
    local d = hero and hero:DistanceTo(guide)
    while not d or d > 3 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
      d = hero and hero:DistanceTo(guide)
    end
    guide:SetBehavior(self.Lead)
  end)
  return true
end
