program Mandelbrot;
{ A Mandelbrot count: the points of a 480 x 360 grid that stay bounded for
  100 iterations. }
{$mode objfpc}
const
  Width = 480;
  Height = 360;
  MaxIter = 100;
var
  Px, Py, Iter, Inside: LongInt;
  Cr, Ci, Zr, Zi, T: Double;
begin
  Inside := 0;
  for Py := 0 to Height - 1 do
  begin
    Ci := Py * 0.0078125 - 1.40625;
    for Px := 0 to Width - 1 do
    begin
      Cr := Px * 0.0078125 - 2.25;
      Zr := 0.0;
      Zi := 0.0;
      Iter := 0;
      while (Iter < MaxIter) and (Zr * Zr + Zi * Zi <= 4.0) do
      begin
        T := Zr * Zr - Zi * Zi + Cr;
        Zi := 2.0 * Zr * Zi + Ci;
        Zr := T;
        Iter := Iter + 1;
      end;
      if Iter = MaxIter then Inside := Inside + 1;
    end;
  end;
  WriteLn(Inside);
end.
