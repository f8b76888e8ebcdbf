@echo off
rem Starts a practice server and a scripted second player on this computer (127.0.0.1 only),
rem then Glintmoor on its server browser, where the practice server is listed: one click joins.
rem Closing Glintmoor ends the other two.
cd /d "%~dp0"
if not exist logs mkdir logs
start "Glintmoor practice server" /min glintmoor-practice-server.exe --record logs\practice-record.txt --news-dir png\news
start "Glintmoor practice bot" /min glintmoor-practice-bot.exe --loop --script bots\centre.bot
start "" /wait glintmoor.exe
taskkill /im glintmoor-practice-bot.exe >nul 2>&1
taskkill /im glintmoor-practice-server.exe >nul 2>&1
