-- The demo's global script: the bank's game settings bind it with no class, so its values are globals
-- while it runs, and g_SavedData is what it keeps in a saved game.
DebugPrint("globals ", DemoName, " ", DemoCount, " ", DemoDoor, " ", DemoTint:GetG())
g_SavedData = {door = DemoDoor, tint = DemoTint, n = 3, cart = DemoCartPath, start = DebugGetZone("DemoStart")}
-- The Cart's path follower, handed over by the id its bank lists it under.
DebugPrint("cart path ", DemoCartPath:BhvFollowPathGetWaypoint(), " ", DemoCartPath:BhvFollowPathIsPaused(), " ",
           DemoCartPath:BhvFollowPathIsMoving())
