-- The demo's start-up script (CONF.INI [Scripts] ExecuteScriptAfterMainBank): a script thread that waits
-- one second of game time, one frame at a time, and says how many frames that took.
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
