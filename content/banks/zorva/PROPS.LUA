-- The blast lane's barrel (PropBarrel): a thread of its own waits until the hero stands in the zone
-- PropBlastZone (x 222 to 228, z 40 to 50, west of the barrel), says so and sets the barrel's explosion
-- behaviour (its script's Blast), which sets its explosion off at once.
PropBarrelScript = {}

function PropBarrelScript:Init()
  local barrel = self.entity
  barrel:CreateThread(nil, function()
    local hero = DebugGetEntity("Hero")
    while not hero do
      WaitTimeEx(0.1)
      hero = DebugGetEntity("Hero")
    end
    WaitEntityInZoneEx(hero, DebugGetZone("PropBlastZone"))
    DebugPrint("Blast lane: the barrel goes off")
    barrel:SetBehavior(self.Blast)
  end)
  return true
end
