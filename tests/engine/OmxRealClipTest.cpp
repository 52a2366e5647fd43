// Placeholder replaced below once the real plug-ins are in the program folder.
