-- The demo Door's script class (the global DemoDoor is the Door itself, set by the global script): a second after
-- the Door's initialisation a thread of its own says how long the Door's animation is and where it stands in it,
-- names the chapter being played and the actors near the world's origin, makes a sound the creatures may hear, hits
-- the Door (the hit hides it), the ragdoll Dummy and the character Puppet (printing their health), tunes the bloom of
-- the video setup shown, asks whether the hero hangs on a rope, widens the game camera's field of view at rest, moves
-- the Door to a point it measures its distance to, and asks the Door about lights and inventory objects (it is
-- neither). More threads switch the lamp's group, watch the Lantern, lay the Cart's trail, cast two decals, burn the jet,
-- and have the Sentry look at the hero.
DoorScript = {}

function DoorScript:Init()
  local door = self.entity
  -- The Door glows: its first material modifier draws an orange emissive copy of its material.
  door:DoMaterialModification(0)
  door:CreateThread(nil, function()
    WaitTimeEx(1)
    DebugPrint("door animation ", door:ActorGetCurAnimLength(), " s long, at ", door:ActorGetCurAnimTime(), " s")
    DebugPrint("chapter ", GameGetCurrentChapter())
    DebugPrint("near ", GetActorsAtDistance(0, 0, 0, 100))
    CreateStimulu(self.entity, 1, 0, 10, 1, 0)
    CMsgEntHit():NotifyEntity(door, door)
    CMsgEntHit():NotifyEntity(door, DemoDummy)
    DebugPrint("Dummy life ", DemoDummy:GetLifeRatio())
    CMsgEntHit():NotifyEntity(door, DemoPuppet)
    DebugPrint("Puppet life ", DemoPuppet:GetLifeRatio())
    gGameVideoSetupSetBLOOMParams(0.5, 1, 0.2, 1, 3, 4)
    DebugPrint("bloom passes ", gGameVideoSetupGetBLOOMParamNbPasses())
    DebugPrint("on rope ", gHeroIsInContext(CTX_IS_ON_ROPE))
    gCameraGameBeginConfig()
    gCameraGameSetFovAtRest(90)
    gCameraGameEndConfig()
    self.entity:TeleportTo(1, 2, 3)
    DebugPrint("door at ", self.entity:DistanceTo(1, 2, 3), ", blending ", gCameraGameGetIsInConfigInterpolation())
    DebugPrint("door light ", self.entity:LightIsEnabled(), ", no object type ", self.entity:GetActorObjectType() == 4294967296)
  end)
  -- The lamp's group: on from the start, off at 2 s and on again at 4 s; the lamp goes dark with it.
  door:CreateThread(nil, function()
    DemoLampGroup:GroupEnable()
    DebugPrint("LampGroup: enabled ", DemoLampGroup:GroupIsEnabled())
    WaitTimeEx(2)
    DemoLampGroup:GroupDisable()
    DebugPrint("LampGroup: enabled ", DemoLampGroup:GroupIsEnabled())
    WaitTimeEx(2)
    DemoLampGroup:GroupEnable()
    DebugPrint("LampGroup: enabled ", DemoLampGroup:GroupIsEnabled())
  end)
  -- The Lantern hangs from the world by its joint, 1 m under the pivot (132, 4, 140): once a second for ten
  -- seconds, its distance to the pivot and to the point 1 m under it (scripts give points with Z up).
  door:CreateThread(nil, function()
    for second = 1, 10 do
      WaitTimeEx(1)
      DebugPrint("Lantern at ", second, " s: ", DemoLantern:DistanceTo(132, -140, 4), " m from the pivot, ",
                 DemoLantern:DistanceTo(132, -140, 3), " m from its rest")
    end
  end)
  -- The trail under the Cart: laid from 1.5 s to 5 s; the burning splat and the burst of stimulus decals cast
  -- once at 1.5 s.
  door:CreateThread(nil, function()
    WaitTimeEx(1.5)
    DemoTrail:ActivateDecalGenerator()
    DemoSplat:ActivateDecalGenerator()
    DemoBurst:ActivateDecalGenerator()
    WaitTimeEx(3.5)
    DemoTrail:UnActivateDecalGenerator()
  end)
  -- The Tumbler is knocked over at 2 s: its projection lays it down, and it gets up.
  door:CreateThread(nil, function()
    WaitTimeEx(2)
    DemoTumbler:SetBehavior(DemoProjection)
  end)
  -- At 4 s the Sentry (in the DemoChapter) looks at the hero while his face plays "Greet": his head and body
  -- turn towards where the hero stands.
  door:CreateThread(nil, function()
    WaitTimeEx(4)
    local sentry, hero = DebugGetEntity("Sentry"), DebugGetEntity("Hero")
    if sentry and hero then
      sentry:ActorStartFacialFx("Greet", hero)
      DebugPrint("Sentry looks at the hero, ", sentry:GetAngleTo(hero), " degrees off")
    end
  end)
  -- The bench's group is on from the start and switched off at 3 s: the bench leaves the game, and its hot points the manager's list.
  door:CreateThread(nil, function()
    DemoBenchGroup:GroupEnable()
    WaitTimeEx(3)
    DemoBenchGroup:GroupDisable()
  end)
  -- The gas jet runs from the start; at 3 s it is made to burn.
  door:CreateThread(nil, function()
    WaitTimeEx(3)
    DemoJet:GasGeneratorForceFire(true)
  end)
  return true
end

function DoorScript:OnMsgHit(sender, hit)
  self.entity:AllowDisplay(false)
  print("DemoDoor: hit " .. hit:GetDamage() .. ", hidden")
  return true
end

-- The Door's animation track sends "DoorClack" half a second into every loop of its swing; a script reads
-- a custom message through its parameter text, where the track's key puts its value ("value=2.00").
function DoorScript:OnMsgCustom(sender, msg)
  print("DemoDoor: " .. msg:GetId() .. " " .. (msg:GetNamedParamValue("value") or "(no value)"))
  return true
end
