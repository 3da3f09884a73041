program Strings;
{ String building: lines of numbers joined by concatenation, measured and
  sampled character by character. }
{$mode objfpc}{$H+}
uses SysUtils;
var
  I, J, Total, Check: LongInt;
  Line: string;
begin
  Total := 0;
  Check := 0;
  for I := 1 to 60000 do
  begin
    Line := '';
    for J := 1 to 12 do
      Line := Line + IntToStr(I * J) + ',';
    Total := Total + Length(Line);
    if Line[Length(Line) - 1] = '0' then Check := Check + 1;
  end;
  WriteLn(Total, ' ', Check);
  WriteLn(Line);
end.
