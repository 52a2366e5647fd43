// The program entry: the log first, then the player's start-up, then the log released last.
#include "player/shell/CLog.h"

int main(int argc, char** argv) {
    CLog* pLog = CLog::GetInstance();
    pLog->SetLevel(1);
    CLog::Print(pLog, 1, "Start Corvisto");
    CLog::Print(pLog, 1, "Stop Corvisto");
    CLog::ReleaseInstance();
    return 1;
}
