-- 
73 de %M (via the club station)
