-- The tween update of bench/tween_update.cpp in Lua: 10,000 custom tweens (4 float and 4 integer
-- records) and 10,000 sprite tweens (X, Y, Angle, Alpha written into sprite tables through
-- setters), modes mixed, one instance each, advanced 200 times. Prints the seconds per update.
local PI, HALF_PI = 3.14159274, 1.57079637
local abs, sin, floor = math.abs, math.sin, math.floor

local function curve(mode, t)
    if mode == 0 then return t
    elseif mode == 1 then return (3 - 2 * t) * t * t
    elseif mode == 2 then
        if t < 0.5 then return 8 * t * t * t * t end
        local u = 1 - t
        return 1 - 8 * u * u * u * u
    elseif mode == 3 then return t * t
    elseif mode == 4 then return t * 256 ^ (t - 1)
    elseif mode == 5 then local u = 1 - t return 1 - u * u
    elseif mode == 6 then return 1 - (1 - t) * 256 ^ (-t)
    elseif mode == 7 then return 1 + abs(sin(2.5 * PI * t - HALF_PI)) * 2 ^ (-3 * t) * (t - 1)
    else return 1 + sin(3 * PI * t - HALF_PI) * 2 ^ (-5 * t) * (1 - t) end
end

-- Round half to even.
local function rint(x)
    local f = floor(x)
    local d = x - f
    if d > 0.5 or (d == 0.5 and f % 2 == 1) then return f + 1 end
    return f
end

local function record(b, e, m) return {begin = b, finish = e, mode = m, current = 0} end

local N = 10000
local instances = {}
for i = 0, N - 1 do
    local tween = {duration = 1000, kind = 6, floats = {}, ints = {}}
    for r = 1, 4 do
        tween.floats[r] = record(r, r * 10, (i + r) % 9)
        tween.ints[r] = record(0, 255, (i + r + 4) % 9)
    end
    instances[#instances + 1] = {tween = tween, time = 0, delay = 0}
end
local Sprite = {}
Sprite.__index = Sprite
function Sprite:SetX(v) self.x = v end
function Sprite:SetY(v) self.y = v end
function Sprite:SetAngle(v) self.angle = v end
function Sprite:SetAlpha(v) self.alpha = v end
for i = 0, N - 1 do
    local m = i % 9
    local tween = {duration = 1000, kind = 1, x = record(0, 100, m), y = record(0, 50, (m + 1) % 9),
                   angle = record(0, 360, (m + 2) % 9), alpha = record(255, 0, (m + 3) % 9)}
    local sprite = setmetatable({x = 0, y = 0, angle = 0, alpha = 255}, Sprite)
    instances[#instances + 1] = {tween = tween, time = 0, delay = 0, target = sprite}
end

local function update(step)
    for i = 1, #instances do
        local inst = instances[i]
        local tween = inst.tween
        local time = inst.time + step
        if time < 0 then time = 0 end
        if time > tween.duration then time = tween.duration end
        inst.time = time
        local t = time / tween.duration
        if tween.kind == 6 then
            for r = 1, 4 do
                local p = tween.floats[r]
                p.current = p.begin + (p.finish - p.begin) * curve(p.mode, t)
                local q = tween.ints[r]
                q.current = rint(q.begin + (q.finish - q.begin) * curve(q.mode, t))
            end
        else
            local s = inst.target
            local p = tween.x
            s:SetX(p.begin + (p.finish - p.begin) * curve(p.mode, t))
            p = tween.y
            s:SetY(p.begin + (p.finish - p.begin) * curve(p.mode, t))
            p = tween.angle
            s:SetAngle(p.begin + (p.finish - p.begin) * curve(p.mode, t))
            p = tween.alpha
            s:SetAlpha(rint(p.begin + (p.finish - p.begin) * curve(p.mode, t)))
        end
    end
end

local UPDATES = 200
local start = os.clock()
for _ = 1, UPDATES do update(0.001) end
print((os.clock() - start) / UPDATES)
