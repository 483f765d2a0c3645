-- The Playground detour's script class: the walker a player watches go round a short wall. A thread of his
-- own waits until the hero comes within 3 m of the station's marker (script points have Z up:
-- (169.5, -161, 0)), says the walker is awake and sends him on his goto (PgDetourGoto), whose way east
-- runs through the wall, so his AI path takes him round its end.
PgDetourScript = {}

function PgDetourScript:Init()
  local walker = self.entity
  walker:CreateThread(nil, function()
    -- The hero's distance is nil once he is gone (the bank unloading): the thread then waits on
    -- until it ends with its entity.
    local hero = DebugGetEntity("Hero")
    local d = hero and hero:DistanceTo(169.5, -161, 0)
    while not d or d > 3 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
      d = hero and hero:DistanceTo(169.5, -161, 0)
    end
    DebugPrint("NPC detour: awake")
    walker:SetBehavior(self.Goto)
  end)
  return true
end
