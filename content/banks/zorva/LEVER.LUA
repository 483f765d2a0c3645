-- The demo Lever's script class: the hero's actions on the Lever are told to it, and it says which one.
LeverScript = {}

function LeverScript:OnMsgInfoHeroAction(sender, msg)
  print("Lever: hero action " .. msg:GetActionId())
  return true
end
