-- The demo Lever's script class: the hero's actions on the Lever are told to it, and it says which one. A script
-- file defines one class (the first handler bound to it makes it): the Partner's is in PARTNER.LUA.
LeverScript = {}

function LeverScript:OnMsgInfoHeroAction(sender, msg)
  print("Lever: hero action " .. msg:GetActionId())
  return true
end
