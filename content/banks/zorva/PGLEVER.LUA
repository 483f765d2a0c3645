-- The Playground's lever: the hero's action on it opens the door beyond it, which slides up out of its
-- place to 2.2 m over the ground at 1.5 m/s (scripts give points with Z up: the door stands at x 189.5,
-- z 210.5 of the world). A second pull finds it open.
PgLeverScript = {}

function PgLeverScript:OnMsgInfoHeroAction(sender, msg)
  local door = DebugGetEntity("PgDoor")
  if not door or self.opened then return true end
  self.opened = true
  DebugPrint("Playground: the lever is pulled (hero action ", msg:GetActionId(), "), the door opens")
  door:CreateThread(nil, function()
    while not door:StepPositionTo(189.5, -210.5, 2.2, 1.5) do
      ThreadIdle()
    end
    DebugPrint("Playground: the door is open")
  end)
  return true
end
