// Keeps the planning library a valid target before every folder has code.
