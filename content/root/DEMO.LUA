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

-- One second into the game, the demo's fire system says how far its area has burnt: its grid is not
-- there, so nothing has burnt and nothing is left to burn.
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

-- DemoCar's road (x 30 to 90, z 170 to 214, corners of 12 m), driven once round by pure pursuit when the
-- hero comes within 25 m of the car: from its start at (40, 170), facing +x, it cruises at 36 km/h, slows to
-- 12 km/h over the last 15 m and stops where it started, held by its handbrake. Points are the engine's
-- (x, z); scripts' points have Z up, so (x, z) is given as (x, -z, 0.9).
g_DemoCarRoad = {}
do
  local west, east, south, north, r = 30, 90, 170, 214, 12
  local function line(x0, z0, x1, z1)
    local n = math.max(1, math.floor(math.sqrt((x1 - x0) ^ 2 + (z1 - z0) ^ 2) / 2))
    for i = 1, n do
      table.insert(g_DemoCarRoad, {x0 + (x1 - x0) * i / n, z0 + (z1 - z0) * i / n})
    end
  end
  local function arc(cx, cz, from)
    for i = 1, 9 do
      local a = math.rad(from + 10 * i)
      table.insert(g_DemoCarRoad, {cx + r * math.cos(a), cz + r * math.sin(a)})
    end
  end
  line(40, south, east - r, south)
  arc(east - r, south + r, -90)
  line(east, south + r, east, north - r)
  arc(east - r, north - r, 0)
  line(east - r, north, west + r, north)
  arc(west + r, north - r, 90)
  line(west, north - r, west, south + r)
  arc(west + r, south + r, 180)
  line(west + r, south, 40, south)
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
  local road, look, wheelbase = g_DemoCarRoad, 7, 2.7
  local function at(i)
    local p = road[i]
    return p[1], -p[2], 0.9
  end
  local target, speed, last, lastTime = 1, 0, nil, GetInGameAbsoluteTime()
  while true do
    ThreadIdle()
    -- The aim: the first point of the road ahead that is at least `look` metres away.
    while target < #road and car:DistanceTo(at(target)) < look do
      target = target + 1
      last = nil
    end
    local d = car:DistanceTo(at(target))
    local angle = math.rad(car:GetAngleTo(at(target)))
    -- The speed, from how fast the aim comes closer (the aim stays put between points).
    local now = GetInGameAbsoluteTime()
    if last and now > lastTime then
      local closing = (last - d) / (now - lastTime) / math.max(math.cos(angle), 0.5)
      speed = speed + (closing - speed) * 0.3
    end
    last, lastTime = d, now
    local left = (#road - target) * 2 + d
    if target == #road and d < 1.2 then break end
    local cruise = left < 15 and 12 or 36
    -- Pure pursuit: the wheels' angle that carries the car on a circle through the aim; the angle to the
    -- aim is positive towards the car's left, and the steering positive to its right.
    local wheels = math.atan(2 * wheelbase * math.sin(angle) / math.max(d, 1))
    local full = 26.75
    local v = math.max(speed, 1)
    local limit = 1.04 * (v > full and (full / v) ^ 2 or 1)
    local steering = math.max(-1, math.min(1, -wheels / limit))
    local kmh = speed * 3.6
    if kmh < cruise then
      car:VehicleSetDriverInput(steering, math.min(1, (cruise - kmh) / 10), 0, false)
    elseif kmh > cruise + 4 then
      car:VehicleSetDriverInput(steering, 0, math.min(0.8, (kmh - cruise) / 20), false)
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
      still = math.abs(d - last) / (now - lastTime) < 0.2 and still + (now - lastTime) or 0
    end
    last, lastTime = d, now
  end
  car:VehicleSetDriverInput(0, 0, 0, true)
  DebugPrint("Demo car: stopped at its start")
end)
g_DemoCarThread:Start()
