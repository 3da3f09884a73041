program Sieve;
{ A sieve of Eratosthenes over an array of Booleans, run 30 times. }
{$mode objfpc}
const
  Size = 200000;
var
  Composite: array[0..200000] of Boolean;
  Round, I, J, Count: LongInt;
begin
  for Round := 1 to 30 do
  begin
    for I := 0 to Size do Composite[I] := False;
    Count := 0;
    for I := 2 to Size do
      if not Composite[I] then
      begin
        Count := Count + 1;
        J := I + I;
        while J <= Size do
        begin
          Composite[J] := True;
          J := J + I;
        end;
      end;
  end;
  WriteLn(Count);
end.
