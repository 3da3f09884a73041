program NBody;
{ Reals: the orbits of the four giant planets around the sun. }
{$mode objfpc}
uses SysUtils;
const
  Bodies = 5;
  Steps = 200000;
var
  X, Y, Z, VX, VY, VZ, Mass: array[0..4] of Double;
  SolarMass, DaysPerYear: Double;
  I: LongInt;

procedure SetBody(I: LongInt; AX, AY, AZ, AVX, AVY, AVZ, AMass: Double);
begin
  X[I] := AX; Y[I] := AY; Z[I] := AZ;
  VX[I] := AVX * DaysPerYear; VY[I] := AVY * DaysPerYear; VZ[I] := AVZ * DaysPerYear;
  Mass[I] := AMass * SolarMass;
end;

procedure OffsetMomentum;
var
  I: LongInt;
  PX, PY, PZ: Double;
begin
  PX := 0.0; PY := 0.0; PZ := 0.0;
  for I := 0 to Bodies - 1 do
  begin
    PX := PX + VX[I] * Mass[I];
    PY := PY + VY[I] * Mass[I];
    PZ := PZ + VZ[I] * Mass[I];
  end;
  VX[0] := -PX / SolarMass;
  VY[0] := -PY / SolarMass;
  VZ[0] := -PZ / SolarMass;
end;

function Energy: Double;
var
  I, J: LongInt;
  E, DX, DY, DZ: Double;
begin
  E := 0.0;
  for I := 0 to Bodies - 1 do
  begin
    E := E + 0.5 * Mass[I] * (VX[I] * VX[I] + VY[I] * VY[I] + VZ[I] * VZ[I]);
    for J := I + 1 to Bodies - 1 do
    begin
      DX := X[I] - X[J];
      DY := Y[I] - Y[J];
      DZ := Z[I] - Z[J];
      E := E - Mass[I] * Mass[J] / Sqrt(DX * DX + DY * DY + DZ * DZ);
    end;
  end;
  Result := E;
end;

procedure Advance(DT: Double);
var
  I, J: LongInt;
  DX, DY, DZ, D2, Mag: Double;
begin
  for I := 0 to Bodies - 1 do
    for J := I + 1 to Bodies - 1 do
    begin
      DX := X[I] - X[J];
      DY := Y[I] - Y[J];
      DZ := Z[I] - Z[J];
      D2 := DX * DX + DY * DY + DZ * DZ;
      Mag := DT / (D2 * Sqrt(D2));
      VX[I] := VX[I] - DX * Mass[J] * Mag;
      VY[I] := VY[I] - DY * Mass[J] * Mag;
      VZ[I] := VZ[I] - DZ * Mass[J] * Mag;
      VX[J] := VX[J] + DX * Mass[I] * Mag;
      VY[J] := VY[J] + DY * Mass[I] * Mag;
      VZ[J] := VZ[J] + DZ * Mass[I] * Mag;
    end;
  for I := 0 to Bodies - 1 do
  begin
    X[I] := X[I] + DT * VX[I];
    Y[I] := Y[I] + DT * VY[I];
    Z[I] := Z[I] + DT * VZ[I];
  end;
end;

begin
  SolarMass := 4.0 * 3.141592653589793 * 3.141592653589793;
  DaysPerYear := 365.24;
  SetBody(0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0);
  SetBody(1, 4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
          1.66007664274403694e-03, 7.69901118419740425e-03, -6.90460016972063023e-05,
          9.54791938424326609e-04);
  SetBody(2, 8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
          -2.76742510726862411e-03, 4.99852801234917238e-03, 2.30417297573763929e-05,
          2.85885980666130812e-04);
  SetBody(3, 1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
          2.96460137564761618e-03, 2.37847173959480950e-03, -2.96589568540237556e-05,
          4.36624404335156298e-05);
  SetBody(4, 1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
          2.68067772490389322e-03, 1.62824170038242295e-03, -9.51592254519715870e-05,
          5.15138902046611451e-05);
  OffsetMomentum;
  WriteLn(Format('%.9f', [Energy]));
  for I := 1 to Steps do Advance(0.01);
  WriteLn(Format('%.9f', [Energy]));
end.
