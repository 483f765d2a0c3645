-- A barrel of the blast lane (PropBarrel, and its Playground copy PgBarrel): a thread of its own waits until
-- the hero stands in the barrel's zone (its struct's Zone: PropBlastZone, x 222 to 228, z 40 to 50, west of
-- the barrel), says so and sets the barrel's explosion behaviour (its struct's Blast), which sets its
-- explosion off at once.
PropBarrelScript = {}

function PropBarrelScript:Init()
  local barrel = self.entity
  local zone = self.Zone
  if not zone then
    error("a blast lane barrel has no Zone to wait for")
  end
  barrel:CreateThread(nil, function()
    local hero = DebugGetEntity("Hero")
    while not hero do
      WaitTimeEx(0.1)
      hero = DebugGetEntity("Hero")
    end
    WaitEntityInZoneEx(hero, zone)
    DebugPrint("Blast lane: the barrel goes off")
    barrel:SetBehavior(self.Blast)
  end)
  return true
end
