# The Pascal declarations of the Windows ZIP's README.txt compile: they are
# cut out of the README as they stand, put into a unit together with a
# callback of each kind assigned to its type, and compiled by Free Pascal in
# Delphi mode. Only the unit is compiled, nothing is linked, so the check runs
# on any host.
# Run as: cmake -DSDK=... -DWORK=... -DFPC=... -DHEADER=... -P PascalDeclarations.cmake
include(${CMAKE_CURRENT_LIST_DIR}/PackageTestSupport.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(READ ${SDK}/README.txt readme)

set(opening "Pascal / Delphi declarations\n")
set(closing "\n  Register a callback")
string(FIND "${readme}" "${opening}" from)
string(FIND "${readme}" "${closing}" to)
if(from EQUAL -1 OR to EQUAL -1 OR to LESS from)
  message(FATAL_ERROR "README.txt has no block of Pascal declarations")
endif()
string(LENGTH "${opening}" skip)
math(EXPR from "${from} + ${skip}")
math(EXPR length "${to} - ${from}")
string(SUBSTRING "${readme}" ${from} ${length} block)
# The underline of the heading.
string(REGEX REPLACE "^-+\n" "" block "${block}")

file(WRITE ${WORK}/QzsDeclarations.pas
"unit QzsDeclarations;
{$mode delphi}
interface
${block}
implementation

procedure OnProgress(Code: Integer; Text: PAnsiChar; Number: Integer; Cancel: PByte); stdcall;
begin
  if Code = 2 then Cancel^ := 1;
end;

procedure OnMessage(Code: Integer; Text: PAnsiChar); stdcall;
begin
end;

function OnPrompt(Kind, Number, Total: Integer; Text: PAnsiChar): Integer; stdcall;
begin
  Result := 6;
end;

var
  Progress: TQzsProgressCallback;
  Message: TQzsMessageCallback;
  Prompt: TQzsPromptCallback;

initialization
  Progress := OnProgress;
  Message := OnMessage;
  Prompt := OnPrompt;
end.
")
run(COMMAND ${FPC} -Mdelphi -vew -Sew -FU${WORK} ${WORK}/QzsDeclarations.pas WORKING_DIRECTORY ${WORK}
    OUTPUT out)

# Every export of the header is among the declarations that compiled.
qzs_public_exports(exports ${HEADER})
foreach(name IN LISTS exports)
  string(FIND "${block}" "external QuirnZipSpanDll name '${name}'" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the Pascal declarations lack ${name}")
  endif()
endforeach()
