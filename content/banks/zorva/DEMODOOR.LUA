-- The demo Door's script class: a second after the Door's initialisation a thread of its own hits it, and
-- the hit hides it.
DemoDoor = {}

function DemoDoor:Init()
  local door = self.entity
  door:CreateThread(nil, function()
    WaitTimeEx(1)
    CMsgEntHit():NotifyEntity(door, door)
  end)
  return true
end

function DemoDoor:OnMsgHit(sender, hit)
  self.entity:AllowDisplay(false)
  print("DemoDoor: hit " .. hit:GetDamage() .. ", hidden")
  return true
end
