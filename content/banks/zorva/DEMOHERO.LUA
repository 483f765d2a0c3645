-- The demo hero's script class: two seconds of game time after his initialisation a thread of his own says
-- whether his controller stands him on the ground (the hero's contexts, as any script asks them).
DemoHero = {}

function DemoHero:Init()
  self.entity:CreateThread(nil, function()
    WaitTimeEx(2)
    DebugPrint("DemoHero: on ground ", gHeroIsInContext(CTX_IS_ON_GROUND), ", in air ",
               gHeroIsInContext(CTX_IS_IN_AIR))
  end)
  return true
end
