-- The Marksman's script class. A hit that throws him (a full ragdoll reaction) sends him the projection
-- message: he takes his projection behaviour (his script's Projection), is thrown by the hit's impulse, lies
-- and gets up. His behaviour machine is to take the message itself; until it does, his script starts the
-- projection: a stand-in for CNpcBehavior::OnMsgActProjected.
MarksmanScript = {}

function MarksmanScript:OnMsgActProjected(sender, msg)
  self.entity:SetBehavior(self.Projection)
  -- Not handled here: the character's own answer to the message still runs.
  return false
end
