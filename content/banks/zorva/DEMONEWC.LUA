-- The Newcomer's script class: the NPC lane's newcomer. He guards at his post until the hero comes within
-- 15 m of the lane's start NbStart (script points have Z up: (100, -2, 0)); 3 s later his thread sends him on
-- his spawn behaviour (NewcomerSpawn), which puts him on NbSpawnPoint and lets him enter the world there.
-- When his entry is over he goes back to his guard.
NewcomerScript = {}

function NewcomerScript:Init()
  local newcomer = self.entity
  newcomer:CreateThread(nil, function()
    -- The hero's distance is nil once he is gone (the bank unloading): the thread then waits on
    -- until it ends with its entity.
    local hero = DebugGetEntity("Hero")
    local d = hero and hero:DistanceTo(100, -2, 0)
    while not d or d > 15 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
      d = hero and hero:DistanceTo(100, -2, 0)
    end
    WaitTimeEx(3)
    newcomer:SetBehavior(self.Spawn)
  end)
  return true
end

-- His entry is over: back to his guard.
function NewcomerScript:OnMsgBhvFinished(sender, msg)
  self.entity:SetBehavior(self.Guard)
end
