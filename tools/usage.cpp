/*
 * Holds the command-line help of the tool as one string constant that lives as long as the
 * program, so callers neither free nor copy it.
 */
#include "tools/commands.h"

namespace tarnix::tool {

const char* UsageText() {
  // Adjacent literals are joined with nothing between them, so a synopsis wrapped over several
  // pieces needs its own leading space where a new option starts, as in " [--index-page-size N]",
  // and none where a word goes on, as in "[;unique]". Only the written \n ends an output line. The
  // doubled backslash in the TRANSFER line prints as \t, the two characters a user types, not as a
  // tab.
  return "usage:\n"
         "  tarnix create DIR TABLE FIELD... [--primary KEYFIELDS] [--index NAME=KEYFIELDS"
         "[;unique][;nocase][;compress=none|dupbyte|trailbyte|full]]... [--locale NAME]"
         " [--index-page-size N] [--blob-block-size N] [--description TEXT]\n"
         "      FIELD: NAME:TYPE[:SIZE][:required][:default=TEXT][:min=TEXT][:max=TEXT]"
         "[:upper|:lower][:compress=N]\n"
         "      KEYFIELDS: FIELD[ desc][,FIELD[ desc]]...\n"
         "  tarnix info DIR TABLE\n"
         "  tarnix append DIR TABLE [FILE] [--transaction] [--exclusive] [--strict]\n"
         "  tarnix dump DIR TABLE [--index NAME | --natural] [--from KEY] [--to KEY]"
         " [--filter EXPR] [--hidden]\n"
         "  tarnix count DIR TABLE [--index NAME] [--from KEY] [--to KEY] [--filter EXPR]\n"
         "  tarnix delete DIR TABLE --recordid N[,N...]\n"
         "  tarnix empty DIR TABLE\n"
         "  tarnix drop DIR TABLE\n"
         "  tarnix rename DIR TABLE NEWNAME\n"
         "  tarnix verify DIR TABLE\n"
         "  tarnix repair DIR TABLE [--force-index-rebuild]\n"
         "  tarnix optimize DIR TABLE [--index NAME] [--no-backup]\n"
         "  tarnix copy DIR TABLE NEWNAME [--to DIR]\n"
         "  tarnix export DIR TABLE FILE [TRANSFER...] [--exclusive]\n"
         "  tarnix import DIR TABLE FILE [TRANSFER...]\n"
         "      TRANSFER: --delimiter C --quote C --headers --columns F[,F]... --date FORMAT"
         " --time FORMAT --decimal C   (FILE -: standard output or input; C \\t: a tab)\n"
         "  tarnix sql DIR [FILE] [--batch] [--live] [--plan]\n";
}

}  // namespace tarnix::tool
