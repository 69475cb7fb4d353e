-- wrk script: every request asks for 64 KiB at a random offset of the 1 GiB file.
local size = 1073741824
local piece = 65536

function setup(thread)
  thread:set("seed", math.random(1, 1000000))
end

function init()
  math.randomseed(seed)
end

function request()
  local first = math.random(0, size - piece)
  return wrk.format("GET", nil, { ["Range"] = "bytes=" .. first .. "-" .. (first + piece - 1) })
end
