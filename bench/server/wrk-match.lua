-- wrk script: every request is one GetMatchingColors remoting call (AMF0 packet, AMF3 arguments)
-- for a lipstick colour; the hue walks through reds and pinks so that answers differ.
local function u16(n) return string.char(math.floor(n / 256) % 256, n % 256) end
local function u32(n)
  return string.char(math.floor(n / 16777216) % 256, math.floor(n / 65536) % 256,
                     math.floor(n / 256) % 256, n % 256)
end
local function u29(n) -- values below 2^14 are enough here
  if n < 128 then return string.char(n) end
  return string.char(128 + math.floor(n / 128), n % 128)
end
local function amf3string(s) return "\17\6" .. u29(#s * 2 + 1) .. s end
local function amf3int(n) return "\17\4" .. u29(n) end
local function utf(s) return u16(#s) .. s end

local function packet(hue)
  local args = { amf3string("Lipstick"), amf3string(""), amf3int(hue), amf3int(75), amf3int(50),
                 amf3int(15), amf3int(1), amf3int(5), amf3int(5), amf3int(5), amf3string(""),
                 amf3int(10), amf3string(""), amf3int(1574) }
  local body = "\10" .. u32(#args) .. table.concat(args)
  return u16(3) .. u16(0) .. u16(1) .. utf("Veluna.KRDataAccess.GetMatchingColors") ..
         utf("/1") .. u32(#body) .. body
end

local bodies = {}
for i = 0, 39 do bodies[i + 1] = packet((330 + i) % 360) end
local n = 0

request = function()
  n = n + 1
  return wrk.format("POST", "/amfphp/gateway.php",
                    { ["Content-Type"] = "application/x-amf" }, bodies[n % #bodies + 1])
end

response = function(status, headers, body)
  if status ~= 200 then error("status " .. status) end
end
