-- A Mandelbrot count: the points of a 480 x 360 grid that stay bounded for
-- 100 iterations.
local width, height, maxIter = 480, 360, 100
local inside = 0
for py = 0, height - 1 do
  local ci = py * 0.0078125 - 1.40625
  for px = 0, width - 1 do
    local cr = px * 0.0078125 - 2.25
    local zr, zi, iter = 0.0, 0.0, 0
    while iter < maxIter and zr * zr + zi * zi <= 4.0 do
      local t = zr * zr - zi * zi + cr
      zi = 2.0 * zr * zi + ci
      zr = t
      iter = iter + 1
    end
    if iter == maxIter then inside = inside + 1 end
  end
end
print(inside)
