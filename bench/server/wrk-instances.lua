-- wrk script for several instances: each wrk thread talks to one of the ports in WRK_PORTS
-- ("8081,8082"), in turn. WRK_CALL is "match" (GetMatchingColors, as wrk-match.lua) or "metrics"
-- (a signed usage report, stored on every request).
dofile(os.getenv("WRK_DIR") .. "/wrk-match.lua")

local ports = {}
for p in string.gmatch(os.getenv("WRK_PORTS") or "", "[^,]+") do ports[#ports + 1] = p end
local index = 0

function setup(thread)
  index = index + 1
  thread.addr = wrk.lookup("127.0.0.1", ports[(index - 1) % #ports + 1])[1]
end

if os.getenv("WRK_CALL") == "metrics" then
  -- Signed as the app signs with the empty secret: md5 of "actionApageNameM".
  local path = "/kestrin/?&action=A&pageName=M&api_sig=1cdf4f75d5ae6a80cc5c27cf05fabf58"
  request = function() return wrk.format("GET", path) end
end
