-- The phone corner, PropPhoneGlow's script (a chunk of its own: a chunk's first class is the one every
-- handler naming the chunk gets). The phone PropPhone lies in PropPhoneGroup, off until the hero stands in
-- the corner's zone (its struct's Zone: PropPhoneZone, x 204 to 208, z 54 to 58). Then the group comes in:
-- the phone becomes the hero's phone and its call rings, and the glow lamp above it lights while it rings.
PropPhoneScript = {}

function PropPhoneScript:Init()
  local zone, group = self.Zone, self.Group
  if not zone or not group then
    error("the phone corner has no Zone or no Group")
  end
  self.entity:CreateThread(nil, function()
    local hero = DebugGetEntity("Hero")
    while not hero do
      WaitTimeEx(0.1)
      hero = DebugGetEntity("Hero")
    end
    WaitEntityInZoneEx(hero, zone)
    DebugPrint("Phone corner: the phone comes in")
    group:GroupEnable()
  end)
  return true
end
