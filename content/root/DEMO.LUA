-- The demo's start-up script (CONF.INI [Scripts] ExecuteScriptAfterMainBank): a script thread that waits
-- one second of game time, one frame at a time, and says how many frames that took.
-- The entity of that name once its bank has made it: a thread that uses one waits for it, a frame at a time,
-- for the game time its wait counts may pass while the banks still load (a busy machine, a reload), and a
-- game that ends first leaves it waiting.
function DemoEntity(name)
  local entity = DebugGetEntity(name)
  while not entity do
    ThreadIdle()
    entity = DebugGetEntity(name)
  end
  return entity
end

g_DemoThread = LuaThread()
g_DemoThread:Create(nil, function()
  local frames = 0
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do
    frames = frames + 1
    ThreadIdle()
  end
  print("Demo thread: 1 s after " .. frames .. " frames")
end)
g_DemoThread:Start()

-- The streaming reference is the hero: once the wide camera looks (it is active, and the start camera, which
-- goes before it while its six seconds last, is not), a second thread moves him beside the demo sector (2 m
-- before its box; scripts' points have Z up), which streams the sector in while game time waits.
g_DemoHeroThread = LuaThread()
g_DemoHeroThread:Create(nil, function()
  local wide, start = nil, nil
  while not (wide and start and wide:CameraIsActive() and not start:CameraIsActive()) do
    wide = wide or DebugGetEntity("CamWide")
    start = start or DebugGetEntity("CamStart")
    ThreadIdle()
  end
  gHeroTeleportTo(5, -15, 0)
  DebugPrint("Demo thread: the hero moved beside DemoSector")
end)
g_DemoHeroThread:Start()

-- Two seconds into the game, the characters that stand in no character-lighting zone take ColdLight as
-- their default light, blended in at the rate 2 (half a second).
g_DemoLightsThread = LuaThread()
g_DemoLightsThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do
    ThreadIdle()
  end
  SetDefaultCharacterLights({DemoEntity("ColdLight")}, 2)
  DebugPrint("Demo thread: ColdLight is the default character light")
end)
g_DemoLightsThread:Start()

-- One second into the game, the demo's fire system says how far its area has burnt: its grid DemoFireGrid
-- has not caught fire, so nothing has burnt and it is not burnt out.
g_DemoFireThread = LuaThread()
g_DemoFireThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 1) do
    ThreadIdle()
  end
  local fire = DemoEntity("DemoFireSystem")
  DebugPrint("Demo thread: DemoFireSystem burnt " .. fire:GetBurntPercentage() .. "%, burning " ..
             fire:GetBurningPercentage() .. "%, burnt out " .. tostring(fire:IsBurnt()))
end)
g_DemoFireThread:Start()

-- Two seconds into the game, the Watcher plays his dialogue track "Greet", whose morph key plays the
-- facial animation Talk:Greet over his mood; a script wait says when his face has nothing left to play.
g_DemoFacialThread = LuaThread()
g_DemoFacialThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do
    ThreadIdle()
  end
  local watcher = DemoEntity("Watcher")
  watcher:ActorStartFacialFx("Greet")
  DebugPrint("Demo thread: the Watcher plays " .. tostring(watcher:ActorGetCurrentFacialFx()))
  WaitEndOfFacialAnimationEx(watcher)
  DebugPrint("Demo thread: the Watcher's face is back to its mood")
end)
g_DemoFacialThread:Start()

-- Two seconds into the game, a wind along +x blows on the Watcher's cape; a second later the thread says so.
g_DemoClothThread = LuaThread()
g_DemoClothThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do
    ThreadIdle()
  end
  DemoEntity("Watcher"):SetClothWindForce(4, 0, 0)
  DebugPrint("Demo thread: wind on the Watcher's cloth")
  while GetInGameAbsoluteTime() < 3 do
    ThreadIdle()
  end
  DebugPrint("Demo thread: the Watcher's cloth 1 s in the wind")
end)
g_DemoClothThread:Start()

-- Two seconds into the game, the Watcher takes a hit (the script's default damage of 10): more than the
-- blood's threshold of 5, so he bleeds his 2 units of blood at 1 unit a second.
g_DemoBloodThread = LuaThread()
g_DemoBloodThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do
    ThreadIdle()
  end
  local watcher = DemoEntity("Watcher")
  CMsgEntHit():NotifyEntity(watcher, watcher)
  DebugPrint("Demo thread: the Watcher is hit")
end)
g_DemoBloodThread:Start()

-- Six seconds into the demo chapter, four blows of the hero's (10 points each) take the Marksman from 50
-- to 10 points of life, under his wounded level: he walks wounded and gets his life back 5 points at a time.
g_DemoWoundThread = LuaThread()
g_DemoWoundThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 6) do
    ThreadIdle()
  end
  if GameGetCurrentChapter() ~= DebugGetEntity("DemoChapter") then
    return
  end
  local marksman = DemoEntity("Marksman")
  local hero = DemoEntity("Hero")
  for i = 1, 4 do
    CMsgEntHit():NotifyEntity(hero, marksman)
  end
  DebugPrint("Demo thread: the Marksman takes four blows")
end)
g_DemoWoundThread:Start()

-- Three seconds into the game, the lamp beside the arc is no longer managed: its light goes out with it.
g_DemoLampThread = LuaThread()
g_DemoLampThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 3) do
    ThreadIdle()
  end
  local lamp = DemoEntity("PostLamp")
  lamp:AllowDisplay(false)
  lamp:AllowManage(false)
  DebugPrint("Demo thread: PostLamp put out")
end)
g_DemoLampThread:Start()

-- A fifth of a second into the game, before box G comes down on the Crate, the script weighs what stands
-- in CrateZone, the box around the Crate: its four pieces.
g_DemoCrateZoneThread = LuaThread()
g_DemoCrateZoneThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 0.2) do
    ThreadIdle()
  end
  -- A game ended sooner (at its main menu) has no zone left to weigh.
  local zone = DebugGetZone("CrateZone")
  if zone then
    DebugPrint("mass in CrateZone ", zone:GetMassInside())
  end
end)
g_DemoCrateZoneThread:Start()

-- Two seconds into the game, DemoFriend's message DemoSms reaches the phone; asked again, it is there already.
g_DemoPhoneThread = LuaThread()
g_DemoPhoneThread:Create(nil, function()
  while not (GetInGameAbsoluteTime and GetInGameAbsoluteTime() >= 2) do
    ThreadIdle()
  end
  if DemoSms then
    local first = DemoSms:ReceiveCall()
    local again = DemoSms:ReceiveCall()
    DebugPrint("phone: DemoSms received ", tostring(first), " then ", tostring(again), " at ", GetInGameAbsoluteTime())
  end
end)
g_DemoPhoneThread:Start()

-- The Playground's Watcher (PgWatcher): once the hero comes within 5 m of him, a wind blows on his cape, his
-- face plays "Greet" and he takes a hit (the script's default damage of 10), so he bleeds while the hero
-- stands before him. He plays in the Playground only: elsewhere the thread waits, as DemoEntity does.
g_PlaygroundWatcherThread = LuaThread()
g_PlaygroundWatcherThread:Create(nil, function()
  local watcher, hero, distance = nil, nil, nil
  while not (distance and distance < 5) do
    ThreadIdle()
    watcher = watcher or DebugGetEntity("PgWatcher")
    hero = hero or DebugGetEntity("Hero")
    -- (No distance while a bank unloads, nor outside the Playground.)
    distance = watcher and hero and GameGetCurrentChapter() == DebugGetEntity("Playground") and
               watcher:DistanceTo(hero)
  end
  watcher:SetClothWindForce(4, 0, 0)
  watcher:ActorStartFacialFx("Greet")
  CMsgEntHit():NotifyEntity(watcher, watcher)
  DebugPrint("Playground: the Watcher greets the hero and is hit")
end)
g_PlaygroundWatcherThread:Start()

-- The Playground's breakable crate (PgCrate): the box above it (PgBoxG's body) is held where it starts until
-- the hero comes within 7.7 m of PgBoxG (its fixed panel on the ground beyond the crate: he is then 4 m from
-- the crate); then it drops onto the crate, which breaks into its four pieces before him. Elsewhere the
-- thread waits, and the box's copy stays out of play.
g_PlaygroundCrateThread = LuaThread()
g_PlaygroundCrateThread:Create(nil, function()
  local box, hero, distance = nil, nil, nil
  while not box do
    ThreadIdle()
    box = GameGetCurrentChapter() == DebugGetEntity("Playground") and DebugGetEntity("PgBoxG") or nil
  end
  box:SetMotionStatic()
  DebugPrint("Playground: the box over the crate is held")
  while not (distance and distance < 7.7) do
    ThreadIdle()
    hero = hero or DebugGetEntity("Hero")
    distance = hero and GameGetCurrentChapter() == DebugGetEntity("Playground") and box:DistanceTo(hero)
  end
  box:RestoreMotionType()
  local cents = distance * 100 + 0.5
  DebugPrint("Playground: the box drops onto the crate, the hero " .. tostring((cents - cents % 1) / 100) ..
             " m away")
end)
g_PlaygroundCrateThread:Start()

-- The Playground's decals (PgBurst): cast once, when the hero comes within 7 m of the copy, so that its ring
-- of splashes lies on the ground ahead of him (no other walk comes that close). Elsewhere the thread waits.
g_PlaygroundBurstThread = LuaThread()
g_PlaygroundBurstThread:Create(nil, function()
  local burst, hero, distance = nil, nil, nil
  while not (distance and distance < 7) do
    ThreadIdle()
    burst = burst or DebugGetEntity("PgBurst")
    hero = hero or DebugGetEntity("Hero")
    distance = burst and hero and GameGetCurrentChapter() == DebugGetEntity("Playground") and
               burst:DistanceTo(hero)
  end
  burst:ActivateDecalGenerator()
  DebugPrint("Playground: the burst is cast")
end)
g_PlaygroundBurstThread:Start()

-- The Playground's trail (PgTrail, carried round PgLoop by PgCart): laid for 4 s of game time once the hero
-- comes within 6 m of it, so that he sees the strip grow round the loop ahead of him; the laid strip stays on
-- the ground after that. Elsewhere the thread waits.
g_PlaygroundTrailThread = LuaThread()
g_PlaygroundTrailThread:Create(nil, function()
  local trail, hero, distance = nil, nil, nil
  while not (distance and distance < 6) do
    ThreadIdle()
    trail = trail or DebugGetEntity("PgTrail")
    hero = hero or DebugGetEntity("Hero")
    distance = trail and hero and GameGetCurrentChapter() == DebugGetEntity("Playground") and
               trail:DistanceTo(hero)
  end
  trail:ActivateDecalGenerator()
  DebugPrint("Playground: the trail is laid")
  local stop = GetInGameAbsoluteTime() + 4
  while GetInGameAbsoluteTime() < stop do
    ThreadIdle()
  end
  trail:UnActivateDecalGenerator()
  DebugPrint("Playground: the trail is kept")
end)
g_PlaygroundTrailThread:Start()

-- The Playground's medallion (PgMedallion, lying south-east of the start): it senses the hero. Within 8 m
-- its blue detection light glows, within 3 m its red attack light instead, and farther away neither; the
-- medallion pulses the light it shows. Elsewhere the thread waits.
g_PlaygroundMedallionThread = LuaThread()
g_PlaygroundMedallionThread:Create(nil, function()
  local medallion, hero, shown = nil, nil, "none"
  while true do
    ThreadIdle()
    medallion = medallion or DebugGetEntity("PgMedallion")
    hero = hero or DebugGetEntity("Hero")
    local distance = medallion and hero and GameGetCurrentChapter() == DebugGetEntity("Playground") and
                     medallion:DistanceTo(hero)
    local wanted = "none"
    if distance and distance < 3 then
      wanted = "attack"
    elseif distance and distance < 8 then
      wanted = "detection"
    end
    if wanted ~= shown then
      if wanted == "attack" then
        medallion:MedallionAttackLightOn()
      elseif wanted == "detection" then
        medallion:MedallionDetectLightOn()
      elseif medallion then
        medallion:MedallionLightOff()
      end
      shown = wanted
      DebugPrint("Playground: the medallion shows " .. shown)
    end
  end
end)
g_PlaygroundMedallionThread:Start()

-- DemoCar's road: the points (x, z) of its centre line 2 m apart, round x 30 to 90, z 170 to 214 with
-- corners of 12 m, from the car's start at (40, 170) towards +x and back to it. The car drives it once by
-- pure pursuit when the hero comes within 25 m of it: it cruises at 30 km/h, slows to 12 km/h over the last
-- 15 m and stops where it started, held by its handbrake. Scripts' points have Z up: (x, z) is given as
-- (x, -z, 0.9).
g_DemoCarRoad = {
  {42, 170}, {44, 170}, {46, 170}, {48, 170}, {50, 170}, {52, 170}, {54, 170}, {56, 170},
  {58, 170}, {60, 170}, {62, 170}, {64, 170}, {66, 170}, {68, 170}, {70, 170}, {72, 170},
  {74, 170}, {76, 170}, {78, 170}, {80.08, 170.18}, {82.1, 170.72}, {84, 171.61}, {85.71, 172.81}, {87.19, 174.29},
  {88.39, 176}, {89.28, 177.9}, {89.82, 179.92}, {90, 182}, {90, 184}, {90, 186}, {90, 188}, {90, 190},
  {90, 192}, {90, 194}, {90, 196}, {90, 198}, {90, 200}, {90, 202}, {89.82, 204.08}, {89.28, 206.1},
  {88.39, 208}, {87.19, 209.71}, {85.71, 211.19}, {84, 212.39}, {82.1, 213.28}, {80.08, 213.82}, {78, 214}, {76, 214},
  {74, 214}, {72, 214}, {70, 214}, {68, 214}, {66, 214}, {64, 214}, {62, 214}, {60, 214},
  {58, 214}, {56, 214}, {54, 214}, {52, 214}, {50, 214}, {48, 214}, {46, 214}, {44, 214},
  {42, 214}, {39.92, 213.82}, {37.9, 213.28}, {36, 212.39}, {34.29, 211.19}, {32.81, 209.71}, {31.61, 208}, {30.72, 206.1},
  {30.18, 204.08}, {30, 202}, {30, 200}, {30, 198}, {30, 196}, {30, 194}, {30, 192}, {30, 190},
  {30, 188}, {30, 186}, {30, 184}, {30, 182}, {30.18, 179.92}, {30.72, 177.9}, {31.61, 176}, {32.81, 174.29},
  {34.29, 172.81}, {36, 171.61}, {37.9, 170.72}, {39.92, 170.18}, {42, 170}, {40, 170},
}

-- The level's script has no math library: the sine and the arc tangent its driver needs, to a few
-- thousandths.
local function DemoCarSin(x)
  local pi = 3.14159265
  while x > pi do x = x - 2 * pi end
  while x < -pi do x = x + 2 * pi end
  local x2 = x * x
  return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72 * (1 - x2 / 110)))))
end
local function DemoCarAtan(x)
  if x > 1 then return 1.5707963 - DemoCarAtan(1 / x) end
  if x < -1 then return -1.5707963 - DemoCarAtan(1 / x) end
  return x / (1 + 0.28125 * x * x)
end
local function DemoCarClamp(x, lo, hi)
  if x < lo then return lo end
  if x > hi then return hi end
  return x
end

-- DemoCar's second route: from its start round to the west (a turn back at x 48, then north along x 15),
-- and east along z 230 over DemoRamp (x 63 to 67), then on to rest at x 110. It turns at 25 km/h and
-- takes the ramp at 50 (a point's third value is the speed from it on).
g_DemoCarRampRoad = {
  {42, 170, 25}, {46, 170}, {48, 170}, {52.9, 171.3}, {56.7, 175}, {58, 180}, {56.7, 185}, {52.9, 188.7},
  {48, 190}, {44, 190}, {40, 190}, {36, 190}, {32, 190}, {28, 190}, {25, 190}, {20, 191.3}, {16.3, 195},
  {15, 200}, {15, 204}, {15, 208}, {15, 212}, {15, 216}, {15, 220}, {16.3, 225}, {20, 228.7}, {25, 230, 50},
  {29, 230}, {33, 230}, {37, 230}, {41, 230}, {45, 230}, {49, 230}, {53, 230}, {57, 230}, {61, 230},
  {65, 230}, {69, 230}, {73, 230}, {77, 230}, {81, 230}, {85, 230}, {89, 230}, {93, 230}, {97, 230},
  {101, 230}, {105, 230}, {110, 230},
}

-- Drives the car along a road's points (x, z[, km/h]) by pure pursuit at 30 km/h or the points' speeds,
-- slows to 12 km/h over the last 15 m and brakes it to rest at the last point, held by the handbrake.
function DemoCarDrive(car, road)
  local look, wheelbase, cruiseFrom = 7, 2.7, 30
  local function at(i)
    local p = road[i]
    return p[1], -p[2], 0.9
  end
  local target, speed, last, lastTime = 1, 0, nil, GetInGameAbsoluteTime()
  while true do
    ThreadIdle()
    if not car:DistanceTo(at(target)) then
      DebugPrint("Demo car: no longer in the world, its driver stops")
      return false
    end
    -- The aim: the first point of the road ahead that is at least `look` metres away.
    while target < #road and car:DistanceTo(at(target)) < look do
      target = target + 1
      last = nil
    end
    local d = car:DistanceTo(at(target))
    local angle = car:GetAngleTo(at(target)) * 0.017453293
    -- The speed, from how fast the aim comes closer (the aim stays put between points).
    local now = GetInGameAbsoluteTime()
    if last and now > lastTime then
      local closing = (last - d) / (now - lastTime) / DemoCarClamp(DemoCarSin(angle + 1.5707963), 0.5, 1)
      speed = speed + (closing - speed) * 0.3
    end
    last, lastTime = d, now
    if target == #road and d < 1.2 then break end
    local left = (#road - target) * 2 + d
    if road[target][3] then cruiseFrom = road[target][3] end
    local cruise = cruiseFrom
    if left < 15 then cruise = 12 end
    -- Pure pursuit: the wheels' angle that carries the car on a circle through the aim, over the most the
    -- steering gives at this speed (the car's tuning: 1.04 rad up to 26.75 m/s); the angle to the aim is
    -- positive towards the car's left, the steering positive to its right.
    local wheels = DemoCarAtan(2 * wheelbase * DemoCarSin(angle) / DemoCarClamp(d, 1, 100))
    local v = DemoCarClamp(speed, 1, 100)
    local limit = 1.04
    if v > 26.75 then limit = 1.04 * (26.75 / v) * (26.75 / v) end
    local steering = DemoCarClamp(-wheels / limit, -1, 1)
    local kmh = speed * 3.6
    if kmh < cruise then
      car:VehicleSetDriverInput(steering, DemoCarClamp((cruise - kmh) / 10, 0, 1), 0, false)
    elseif kmh > cruise + 4 then
      car:VehicleSetDriverInput(steering, 0, DemoCarClamp((kmh - cruise) / 20, 0, 0.8), false)
    else
      car:VehicleSetDriverInput(steering, 0, 0, false)
    end
  end
  -- Braked to rest at the start, then held there by the handbrake alone (a brake pedal held at rest would
  -- engage reverse).
  local last, lastTime = nil, GetInGameAbsoluteTime()
  local still = 0
  car:VehicleSetDriverInput(0, 0, 1, true)
  while still < 0.2 do
    ThreadIdle()
    local d, now = car:DistanceTo(at(#road)), GetInGameAbsoluteTime()
    if last and now > lastTime then
      local moving = (d - last) / (now - lastTime)
      if moving < 0.2 and moving > -0.2 then still = still + (now - lastTime) else still = 0 end
    end
    last, lastTime = d, now
  end
  car:VehicleSetDriverInput(0, 0, 0, true)
  return true
end

g_DemoCarThread = LuaThread()
g_DemoCarThread:Create(nil, function()
  local car, hero, distance = nil, nil, nil
  while not (distance and distance < 25) do
    ThreadIdle()
    car = car or DebugGetEntity("DemoCar")
    hero = hero or DebugGetEntity("Hero")
    distance = car and hero and car:DistanceTo(hero)
  end
  DebugPrint("Demo car: driving its road")
  if not DemoCarDrive(car, g_DemoCarRoad) then return end
  DebugPrint("Demo car: stopped at its start")
  -- Once the hero walks up to it (within 8 m), it drives its second route, over the ramp.
  distance = nil
  while not (distance and distance < 8) do
    ThreadIdle()
    distance = car:DistanceTo(hero)
  end
  DebugPrint("Demo car: taking the ramp")
  if DemoCarDrive(car, g_DemoCarRampRoad) then DebugPrint("Demo car: stopped past the ramp") end
end)
g_DemoCarThread:Start()

-- The Playground's burning grid (DemoFireGrid, 6 x 6 m of ground at x 170 to 176, z 66 to 72): once the hero
-- reaches its station PgFireGrid (3 m west of the grid's middle row), a fire impulse lights the middle vertex
-- of the grid's west edge before him and the fire spreads over the grid. Elsewhere the thread waits.
g_PlaygroundFireGridThread = LuaThread()
g_PlaygroundFireGridThread:Create(nil, function()
  local station, hero, distance = nil, nil, nil
  while not (distance and distance < 1) do
    ThreadIdle()
    station = station or DebugGetEntity("PgFireGrid")
    hero = hero or DebugGetEntity("Hero")
    distance = station and hero and GameGetCurrentChapter() == DebugGetEntity("Playground") and
               station:DistanceTo(hero)
  end
  ApplyFireImpulse(170, -69, 0, 0.3, -1)
  DebugPrint("Playground: the fire grid is set alight")
end)
g_PlaygroundFireGridThread:Start()

-- The Playground's car station: PgCar, a copy of DemoCar standing at (160, 229) facing +x, drives once round
-- a circle of 6 m about (160, 235) at 15 km/h when the hero comes within 8 m of it, and stops where it
-- started, held by its handbrake; it goes round again when he comes near once more (after stepping 12 m
-- away), or when he takes one of its seats (E at its door): then he rides the loop in it. Seated he is
-- 0.6 m from the car's centre; standing beside it, more than a metre.
g_PlaygroundCarLoop = {}
for k = 1, 24 do
  local a = k * 0.26179939
  g_PlaygroundCarLoop[k] = {160 + 6 * DemoCarSin(a), 235 - 6 * DemoCarSin(a + 1.5707963)}
end
g_PlaygroundCarLoop[1][3] = 15
g_PlaygroundCarLoop[24] = {160, 229}

g_PlaygroundCarThread = LuaThread()
g_PlaygroundCarThread:Create(nil, function()
  local car, hero = nil, nil
  while true do
    local distance = nil
    while not (distance and distance < 8) do
      ThreadIdle()
      car = car or DebugGetEntity("PgCar")
      hero = hero or DebugGetEntity("Hero")
      distance = car and hero and car:DistanceTo(hero)
    end
    DebugPrint("Playground car: driving its loop")
    if not DemoCarDrive(car, g_PlaygroundCarLoop) then return end
    DebugPrint("Playground car: stopped at its start")
    local seatedAtStop = car:DistanceTo(hero) < 1
    while true do
      ThreadIdle()
      distance = car:DistanceTo(hero)
      if distance > 12 then break end
      if distance >= 1 then
        seatedAtStop = false
      elseif not seatedAtStop then
        DebugPrint("Playground car: a rider took his seat")
        break
      end
    end
  end
end)
g_PlaygroundCarThread:Start()
