-- The Jumper's script class: the NPC lane's faller. He stands on the block NbLedge until the hero comes
-- within 15 m of the lane's start NbStart (script points have Z up: (100, -2, 0)); then his thread sends him
-- on his goto (JumperGoto, to (108, 0, 36)) and puts him 1 m past the block's north edge at its top height
-- (108, 1.6, 32.5): he falls 1.6 m, lands heavily, walks on into the hit trigger NbKnockTrigger and is
-- knocked out.
JumperScript = {}

function JumperScript:Init()
  local jumper = self.entity
  jumper:CreateThread(nil, function()
    local hero = DebugGetEntity("Hero")
    while not hero or hero:DistanceTo(100, -2, 0) > 15 do
      WaitTimeEx(0.1)
      hero = hero or DebugGetEntity("Hero")
    end
    jumper:SetBehavior(self.Goto)
    jumper:TeleportTo(108, -32.5, 1.6)
    DebugPrint("NPC lane: the Jumper steps off the ledge")
  end)
  return true
end
