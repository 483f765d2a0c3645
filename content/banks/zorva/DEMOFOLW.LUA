-- The Follower's script class: the NPC lane's companion. A thread of his own waits until the hero
-- comes within 15 m of the lane's start NbStart (script points have Z up: (100, -2, 0)), then sets the
-- Follower following the hero (FollowerFollow): at his side, 2.5 m from him.
FollowerScript = {}

function FollowerScript:Init()
  local follower = self.entity
  follower:CreateThread(nil, function()
    local hero = DebugGetEntity("Hero")
    local d = hero and hero:DistanceTo(100, -2, 0)
    while not d or d > 15 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
      d = hero and hero:DistanceTo(100, -2, 0)
    end
    follower:SetBehavior(self.Follow)
  end)
  return true
end
