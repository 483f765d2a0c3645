x = 1
function F(a) return a + 1 end
local t = LuaThread() t:Create(nil, function() F(1) ThreadIdle() y = 2 end) t:Start()
g = t
