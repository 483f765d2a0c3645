-- The demo Partner's script class: it plays the other side of the hero's wake-up scene. It prints the
-- codes of the custom messages it gets (the hero's pull back is "GOBA").
PartnerScript = {}

function PartnerScript:OnMsgCustom(sender, msg)
  DebugPrint("Partner: " .. msg:GetId())
  return true
end

-- The Partner says a code of the scene to the hero ("HITL", "HITR", "PUSH", "ENDC", ...).
function PartnerSay(code)
  local msg = CMsgEntCustom()
  msg:Set(code)
  msg:NotifyEntity(DebugGetEntity("Partner"), DebugGetEntity("Hero"))
end
