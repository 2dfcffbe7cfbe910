#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The words, call stacks and message templates the generated records are made
// of, already converted to Windows-1251.
//
// Templates may hold placeholders, filled in per record:
//   %n number 1..99999     %N small number 1..20  %x money "1250,50"
//   %h code address         %H data address        %d recent date
//   %u application user     %m module file name    %v module version
//   %c document kind        %i goods item          %s store
//   %k counterparty         %f database field      %t database table
//   %T the table named last %S server              %p file path
//   %b text that fails to convert
//   %r free-form comment    %q SQL text            %% a percent sign

enum class TZNThreadKind { Ui, Worker, Server, Service, Replication };
constexpr std::size_t ZNThreadKindCount = 5;

struct TZNFrameTemplate
{
    std::string Name;      // Unit.Class.Method
    unsigned Line = 0;     // 0: printed without a line number
    std::string Component; // "TOrderForm#ctForm"; empty for library code
};

using TZNFrameList = std::vector<TZNFrameTemplate>; // innermost call first

struct TZNExceptionTemplate
{
    std::string Name;
    unsigned Weight = 1;
    unsigned Kinds = 0; // bit (1 << TZNThreadKind) for the threads that raise it
    std::vector<std::string> Messages;
    TZNFrameList RaiseSite; // the library code between the raise and our code
};

struct TZNNetFrame
{
    std::string Call;    // with the parameter list
    std::string Routine; // without it, for the additional information
    std::string File;    // empty for framework code
    unsigned Line = 0;
};

struct TZNNetDomain
{
    std::vector<std::string> Exceptions;
    std::vector<std::string> Messages;
    std::vector<TZNNetFrame> Frames; // innermost call first
};

struct TZNUser
{
    std::string Name;    // as the application shows it
    std::string Account; // Windows logon name, without the domain
};

struct TZNLogCatalog
{
    std::vector<TZNExceptionTemplate> Exceptions;
    // Business code call chains and the bottoms of the stacks, per thread kind.
    std::array<std::vector<TZNFrameList>, ZNThreadKindCount> Domains;
    std::array<std::vector<TZNFrameList>, ZNThreadKindCount> Bases;
    // A modal form's message loop, for the deep stacks of the user interface.
    TZNFrameList ModalLoop;
    std::vector<TZNNetDomain> NetDomains;
    std::vector<TZNNetFrame> NetInterop; // outermost .NET frames: the COM entry
    std::array<std::vector<std::string>, ZNThreadKindCount> InfoMessages;
    std::vector<std::string> InfoTexts;
    std::vector<std::string> ErrorContexts; // "while doing this: " prefixes of messages
    std::vector<std::string> PlainTexts;
    std::vector<std::string> Params; // "Name=value template"
    std::vector<std::string> Sql;
    std::vector<std::string> Tokens;
    std::vector<TZNUser> Users;
    std::vector<std::string> Items, Stores, Documents, Counterparties, Fields, Tables;
    std::vector<std::string> Servers, Paths, BadValues, Comments, DeskRoles;
};

// Built on first use; immutable afterwards.
const TZNLogCatalog &ZNLogCatalog();

// Converts UTF-8 text made of ASCII, Cyrillic and a few typographic signs to
// Windows-1251. Throws std::logic_error on anything else, and on control
// characters, which would break the line format.
std::string ZNToCp1251(std::string_view AUtf8);
