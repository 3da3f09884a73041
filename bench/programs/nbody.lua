-- Reals: the orbits of the four giant planets around the sun.
local sqrt = math.sqrt
local bodies, steps = 5, 200000
local x, y, z, vx, vy, vz, mass = {}, {}, {}, {}, {}, {}, {}
local pi = 3.141592653589793
local solarMass = 4.0 * pi * pi
local daysPerYear = 365.24

local function setBody(i, ax, ay, az, avx, avy, avz, amass)
  x[i], y[i], z[i] = ax, ay, az
  vx[i], vy[i], vz[i] = avx * daysPerYear, avy * daysPerYear, avz * daysPerYear
  mass[i] = amass * solarMass
end

local function offsetMomentum()
  local px, py, pz = 0.0, 0.0, 0.0
  for i = 0, bodies - 1 do
    px = px + vx[i] * mass[i]
    py = py + vy[i] * mass[i]
    pz = pz + vz[i] * mass[i]
  end
  vx[0] = -px / solarMass
  vy[0] = -py / solarMass
  vz[0] = -pz / solarMass
end

local function energy()
  local e = 0.0
  for i = 0, bodies - 1 do
    e = e + 0.5 * mass[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i])
    for j = i + 1, bodies - 1 do
      local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
      e = e - mass[i] * mass[j] / sqrt(dx * dx + dy * dy + dz * dz)
    end
  end
  return e
end

local function advance(dt)
  for i = 0, bodies - 1 do
    for j = i + 1, bodies - 1 do
      local dx, dy, dz = x[i] - x[j], y[i] - y[j], z[i] - z[j]
      local d2 = dx * dx + dy * dy + dz * dz
      local mag = dt / (d2 * sqrt(d2))
      vx[i] = vx[i] - dx * mass[j] * mag
      vy[i] = vy[i] - dy * mass[j] * mag
      vz[i] = vz[i] - dz * mass[j] * mag
      vx[j] = vx[j] + dx * mass[i] * mag
      vy[j] = vy[j] + dy * mass[i] * mag
      vz[j] = vz[j] + dz * mass[i] * mag
    end
  end
  for i = 0, bodies - 1 do
    x[i] = x[i] + dt * vx[i]
    y[i] = y[i] + dt * vy[i]
    z[i] = z[i] + dt * vz[i]
  end
end

setBody(0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0)
setBody(1, 4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
        1.66007664274403694e-03, 7.69901118419740425e-03, -6.90460016972063023e-05,
        9.54791938424326609e-04)
setBody(2, 8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
        -2.76742510726862411e-03, 4.99852801234917238e-03, 2.30417297573763929e-05,
        2.85885980666130812e-04)
setBody(3, 1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
        2.96460137564761618e-03, 2.37847173959480950e-03, -2.96589568540237556e-05,
        4.36624404335156298e-05)
setBody(4, 1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
        2.68067772490389322e-03, 1.62824170038242295e-03, -9.51592254519715870e-05,
        5.15138902046611451e-05)
offsetMomentum()
print(string.format("%.9f", energy()))
for _ = 1, steps do advance(0.01) end
print(string.format("%.9f", energy()))
