-- The Playground Courier's script class: the walker a player watches beyond the crate. A thread of his own
-- waits until the hero comes within 3 m of the crate station's marker (script points have Z up:
-- (200, -203.4, 0)), says the Courier is awake and sends him on his goto (PgCourierGoto), which walks him
-- 6 m east, turns him to its front and hands him back to his guard.
PgCourierScript = {}

function PgCourierScript:Init()
  local courier = self.entity
  courier:CreateThread(nil, function()
    -- The hero's distance is nil once he is gone (the bank unloading): the thread then waits on
    -- until it ends with its entity.
    local hero = DebugGetEntity("Hero")
    local d = hero and hero:DistanceTo(200, -203.4, 0)
    while not d or d > 3 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
      d = hero and hero:DistanceTo(200, -203.4, 0)
    end
    DebugPrint("NPC courier: awake")
    courier:SetBehavior(self.Goto)
  end)
  return true
end
