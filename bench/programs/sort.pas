program Sort;
{ Sorting an array: quicksort of 200,000 pseudo-random integers, then a
  check of the order and a checksum. }
{$mode objfpc}
const
  N = 200000;
var
  A: array[1..200000] of LongInt;
  I, Seed, Sum: LongInt;
  Sorted: Boolean;

procedure QuickSort(Lo, Hi: LongInt);
var
  I, J, Pivot, T: LongInt;
begin
  while Lo < Hi do
  begin
    I := Lo;
    J := Hi;
    Pivot := A[(Lo + Hi) div 2];
    while I <= J do
    begin
      while A[I] < Pivot do I := I + 1;
      while A[J] > Pivot do J := J - 1;
      if I <= J then
      begin
        T := A[I]; A[I] := A[J]; A[J] := T;
        I := I + 1;
        J := J - 1;
      end;
    end;
    if J - Lo < Hi - I then
    begin
      QuickSort(Lo, J);
      Lo := I;
    end
    else
    begin
      QuickSort(I, Hi);
      Hi := J;
    end;
  end;
end;

begin
  Seed := 42;
  for I := 1 to N do
  begin
    Seed := (Seed * 1103 + 12345) mod 1000003;
    A[I] := Seed;
  end;
  QuickSort(1, N);
  Sorted := True;
  Sum := 0;
  for I := 2 to N do
    if A[I - 1] > A[I] then Sorted := False;
  for I := 1 to N do
    Sum := (Sum + A[I] mod 1000 * (I mod 1000)) mod 1000000007;
  if Sorted then WriteLn('sorted ', Sum)
  else WriteLn('not sorted');
  WriteLn(A[1], ' ', A[N div 2], ' ', A[N]);
end.
