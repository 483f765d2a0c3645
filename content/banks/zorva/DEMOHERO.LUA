-- The demo hero's script class: two seconds of game time after his initialisation a thread of his own says
-- whether his controller stands him on the ground (the hero's contexts, as any script asks them). A second
-- thread has the Door hit him at 2, 2.5 and 4 s and says what is left of his life after each hit: the hit at
-- 2.5 s falls inside the second after the first, in which he takes no hit (none in the Playground). The custom messages he receives
-- are printed, his low-health pulse's "TM trigger=6661" and "TM trigger=6662" among them.
DemoHero = {}

-- A ratio written with two decimals ("0.90"): the scripts have no string library.
function Hundredths(ratio)
  local n = ratio * 100 + 0.5
  n = n - n % 1
  local cents = n % 100
  return ((n - cents) / 100) .. "." .. (cents < 10 and "0" or "") .. cents
end

function DemoHero:Init()
  self.entity:CreateThread(nil, function()
    WaitTimeEx(2)
    DebugPrint("DemoHero: on ground ", gHeroIsInContext(CTX_IS_ON_GROUND), ", in air ",
               gHeroIsInContext(CTX_IS_IN_AIR))
  end)
  local hero = self.entity
  hero:CreateThread(nil, function()
    local lives = {}
    for _, wait in ipairs({2, 0.5, 1.5}) do
      WaitTimeEx(wait)
      -- The playground is for people: nothing strikes the hero there.
      -- (A chapter's proxy is the one every look-up of it gives.)
      if GameGetCurrentChapter() == DebugGetEntity("Playground") then return end
      CMsgEntHit():NotifyEntity(DemoDoor, hero)
      lives[#lives + 1] = Hundredths(hero:GetLifeRatio())
    end
    DebugPrint("DemoHero: life " .. table.concat(lives, " "))
  end)
  return true
end

function DemoHero:OnMsgCustom(sender, msg)
  local trigger = msg:GetNamedParamValue("trigger")
  DebugPrint("DemoHero: message " .. msg:GetId() .. (trigger and (" trigger=" .. trigger) or ""))
end
